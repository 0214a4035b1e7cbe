// The rendering context, the initial GL state, viewport, projection and
// camera, read back from a real Mesa context.
#include <dlfcn.h>

#include <cmath>

#include "gfx/context.h"
#include "gl_fixture.h"
#include "platform/win_egl.h"
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>

#include <vector>

namespace {

using gltest::GlTest;

// Set by a test to make the next eglCreateContext fail, or the next
// eglChooseConfig find nothing, as a driver would.
bool failNextCreateContext = false;
bool noConfigNext = false;

void expectFrustumMatrix(const GLfloat m[16], double right, double top) {
  // glFrustum(l, r, b, t, n, f) with l = -r, b = -t, n = 1, f = 250.
  const double n = 1.0, f = 250.0;
  const double expected[16] = {n / right, 0, 0, 0, 0, n / top, 0, 0, 0, 0, -(f + n) / (f - n), -1,
                               0, 0, -2 * f * n / (f - n), 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 2e-4 * std::max(1.0, std::fabs(expected[i]))) << i;
}

struct WindowCase {
  int width, height;
  int right, top;  // 16.16
  GLint viewport[4];
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class ViewportForWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(ViewportForWindow, ViewportAndFrustumFollowTheWindow) {
  const WindowCase& c = GetParam();
  HWND window = gltest::createWindow(c.width, c.height);
  ASSERT_NE(window, nullptr);
  GlesApp gles;
  ASSERT_TRUE(createContext(gles, window));
  initGlState();
  updateViewport(gles, window);

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], c.viewport[i]) << "viewport word " << i;
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  expectFrustumMatrix(projection, c.right / 65536.0, c.top / 65536.0);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);

  releaseContext(gles);
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Screens, ViewportForWindow,
                         testing::Values(WindowCase{480, 640, 20359, 27145, {0, 0, 480, 640}},
                                         WindowCase{640, 480, 36194, 27145, {0, 0, 640, 480}},
                                         // Narrower than 3:4: a centred 3:4 picture.
                                         WindowCase{480, 800, 20359, 27145, {0, 80, 480, 640}},
                                         WindowCase{720, 1440, 20359, 27145, {0, 240, 720, 960}},
                                         // Odd bands: one row more at the bottom.
                                         WindowCase{721, 1440, 20366, 27145, {0, 240, 721, 961}}),
                         [](const testing::TestParamInfo<WindowCase>& c) {
                           return std::to_string(c.param.width) + "x" + std::to_string(c.param.height);
                         });

TEST_F(GlTest, InitialStateIsOpaqueBlackTexturedBlendedFlat) {
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[1], 0.0f);
  EXPECT_EQ(clear[2], 0.0f);
  EXPECT_EQ(clear[3], 1.0f);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLint value = 0;
  glGetIntegerv(GL_SHADE_MODEL, &value);
  EXPECT_EQ(value, GL_SMOOTH);
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
  EXPECT_EQ(value, GL_FASTEST);
}

// A config of another visual than the window's draws garbage into it (a
// 16-bit screen) or nothing; on this 24-bit screen the first match already
// has the window's visual, so the game keeps the config it always had.
TEST_F(GlTest, TheConfigIsTheFirstMatchWithTheWindowsVisual) {
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(gltest::server().display(),
                                   static_cast<::Window>(GetWindowNativeWindow(window)), &attributes));
  const EGLint windowVisual = static_cast<EGLint>(XVisualIDFromVisual(attributes.visual));

  EGLint count = 0;
  ASSERT_TRUE(eglChooseConfig(gles.display, configAttributes, nullptr, 0, &count));
  std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
  ASSERT_TRUE(eglChooseConfig(gles.display, configAttributes, configs.data(), count, &count));
  ASSERT_GT(count, 0);
  EGLint firstMatch = -1, firstVisual = -1;
  for (EGLConfig config : configs) {
    EGLint visual = 0, id = 0;
    eglGetConfigAttrib(gles.display, config, EGL_NATIVE_VISUAL_ID, &visual);
    eglGetConfigAttrib(gles.display, config, EGL_CONFIG_ID, &id);
    if (firstVisual < 0) firstVisual = visual;
    if (visual == windowVisual) {
      firstMatch = id;
      break;
    }
  }
  EGLint chosen = 0;
  ASSERT_TRUE(eglQueryContext(gles.display, gles.context, EGL_CONFIG_ID, &chosen));
  EXPECT_EQ(chosen, firstMatch);
  EXPECT_EQ(firstVisual, windowVisual) << "the first match is not of the window's visual here";
}

TEST_F(GlTest, CameraMirrorsBothAxesAndStandsBack) {
  GLfloat m[16];
  readMatrix(GL_MODELVIEW, m);
  const GLfloat expected[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, -240, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << i;
}

TEST_F(GlTest, ViewportRefreshRebuildsProjectionAndKeepsTheCamera) {
  GLfloat before[16], after[16];
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  readMatrix(GL_MODELVIEW, before);
  updateViewport(gles, window);
  readMatrix(GL_MODELVIEW, after);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i], after[i]) << i;
  GLfloat projection[16];
  readMatrix(GL_PROJECTION, projection);
  expectFrustumMatrix(projection, 20359 / 65536.0, 27145 / 65536.0);
}

TEST_F(GlTest, ViewportRefreshBeforeTheContextExistsDoesNothing) {
  glViewport(1, 2, 3, 4);
  GlesApp notYet;
  updateViewport(notYet, window);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 1);
  EXPECT_EQ(viewport[2], 3);
}

TEST_F(GlTest, ReleaseTwiceOnlyUnbindsTheSecondTime) {
  EGLDisplay display = gles.display;
  releaseContext(gles);
  EXPECT_EQ(gles.display, nullptr);
  EXPECT_EQ(gles.surface, nullptr);
  EXPECT_EQ(gles.context, nullptr);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  // The display was terminated.
  EXPECT_EQ(eglQueryString(display, EGL_VENDOR), nullptr);
  EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
  releaseContext(gles);
  EXPECT_EQ(gles.display, nullptr);
}

// A driver that refuses a step of the set-up: what was made before it stays
// in the application object, and the release frees all of it.
struct ContextFault {
  const char* name;
  bool* failNext;    // the step to refuse
  bool surfaceMade;  // the window surface comes before that step
};

void PrintTo(const ContextFault& c, std::ostream* out) { *out << c.name; }

class RefusedContextStep : public testing::TestWithParam<ContextFault> {};

TEST_P(RefusedContextStep, KeepsWhatWasMadeForTheReleaseWhichFreesIt) {
  const ContextFault& c = GetParam();
  HWND window = gltest::createWindow(64, 64);
  ASSERT_NE(window, nullptr);
  GlesApp gles;
  *c.failNext = true;
  EXPECT_FALSE(createContext(gles, window));
  EXPECT_NE(gles.display, nullptr);
  EXPECT_EQ(gles.surface != nullptr, c.surfaceMade);
  EXPECT_EQ(gles.context, nullptr);

  EGLDisplay display = gles.display;
  EGLSurface surface = gles.surface;
  EGLint width = 0;
  if (c.surfaceMade) {
    EXPECT_TRUE(eglQuerySurface(display, surface, EGL_WIDTH, &width));
    EXPECT_EQ(width, 64);
  }
  releaseContext(gles);
  EXPECT_EQ(gles.display, nullptr);
  EXPECT_EQ(gles.surface, nullptr);
  if (c.surfaceMade) {
    EXPECT_FALSE(eglQuerySurface(display, surface, EGL_WIDTH, &width)) << "the surface was not destroyed";
  }
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedContextStep,
                         testing::Values(ContextFault{"ContextCreation", &failNextCreateContext, true},
                                         ContextFault{"ConfigChoice", &noConfigNext, false}),
                         [](const testing::TestParamInfo<ContextFault>& c) { return std::string(c.param.name); });

TEST(ContextFailure, FramesWithoutAContextDoNotCrash) {
  GlesApp none;
  HWND window = gltest::createWindow(32, 32);
  ASSERT_NE(window, nullptr);
  updateViewport(none, window);
  eglMakeCurrent(eglGetDisplay(EGL_DEFAULT_DISPLAY), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  glClear(GL_COLOR_BUFFER_BIT);
  applyCamera();
  initGlState();
  EXPECT_FALSE(eglSwapBuffers(none.display, none.surface));
  releaseContext(none);
  DestroyWindow(window);
}

}  // namespace

// Lets a test make context creation fail the way a driver can; otherwise
// every call goes on to EGL.
extern "C" EGLContext eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                       const EGLint* attributes) {
  using CreateFn = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
  static auto real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "eglCreateContext"));
  if (failNextCreateContext) {
    failNextCreateContext = false;
    return EGL_NO_CONTEXT;
  }
  return real ? real(display, config, share, attributes) : EGL_NO_CONTEXT;
}

extern "C" EGLBoolean eglChooseConfig(EGLDisplay display, const EGLint* attributes, EGLConfig* configs,
                                      EGLint size, EGLint* count) {
  using ChooseFn = EGLBoolean (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
  static auto real = reinterpret_cast<ChooseFn>(dlsym(RTLD_NEXT, "eglChooseConfig"));
  if (noConfigNext) {
    noConfigNext = false;
    *count = 0;
    return EGL_TRUE;
  }
  return real ? real(display, attributes, configs, size, count) : EGL_FALSE;
}
