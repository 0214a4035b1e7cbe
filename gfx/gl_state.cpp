// What the frame has set in GL, and the calls that skip settings GL holds.
#include "gfx/gl_state.h"

#include <cstring>

namespace {

// One remembered setting: its values, and whether it is known at all.
template <typename Value>
struct Known {
  Value value{};
  bool known = false;

  // True when the setting must reach GL: unknown, or another value. Either
  // way it is remembered as set.
  bool change(const Value& next) {
    if (known && value == next) return false;
    value = next;
    known = true;
    return true;
  }
};

struct BlendFactors {
  GLenum source;
  GLenum destination;
  bool operator==(const BlendFactors&) const = default;
};

struct Pointer {
  GLint size;
  GLenum type;
  const void* pointer;
  bool operator==(const Pointer&) const = default;
};

// A colour in the form it was given; float components compare bit for bit,
// so that a setting counts as the same only when GL would store the same.
struct Colour {
  bool fixed;
  GLfixed x[4];
  GLfloat f[4];
  bool operator==(const Colour& other) const {
    return fixed == other.fixed && std::memcmp(x, other.x, sizeof x) == 0 &&
           std::memcmp(f, other.f, sizeof f) == 0;
  }
};

// The capabilities and client arrays the drawing code switches.
constexpr GLenum capabilities[] = {GL_TEXTURE_2D, GL_BLEND};
constexpr GLenum clientArrays[] = {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY};
constexpr int slotCount = 2;

struct FrameState {
  bool remembering = false;
  Known<bool> capability[slotCount];
  Known<bool> clientArray[slotCount];
  Known<BlendFactors> blend;
  Known<GLuint> texture;
  Known<Pointer> vertices;
  Known<Pointer> texCoords;
  Known<Colour> colour;
};

FrameState state;

// The slot of a remembered capability or array, or -1 for one that is not
// remembered (it always reaches GL).
template <std::size_t N>
int slotOf(const GLenum (&names)[N], GLenum name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// Whether a setting must reach GL: always outside a frame.
template <typename Value>
bool mustSet(Known<Value>& known, const Value& next) {
  return !state.remembering || known.change(next);
}

}  // namespace

void beginFrameState() {
  state = FrameState{};
  state.remembering = true;
}

void endFrameState() { state = FrameState{}; }

void setCapability(GLenum capability, bool on) {
  const int slot = slotOf(capabilities, capability);
  if (slot >= 0 && !mustSet(state.capability[slot], on)) return;
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

void setClientArray(GLenum array, bool on) {
  const int slot = slotOf(clientArrays, array);
  if (slot >= 0 && !mustSet(state.clientArray[slot], on)) return;
  if (on)
    glEnableClientState(array);
  else
    glDisableClientState(array);
}

void setBlendFunc(GLenum source, GLenum destination) {
  if (!mustSet(state.blend, BlendFactors{source, destination})) return;
  glBlendFunc(source, destination);
}

void bindTexture2D(GLuint texture) {
  if (!mustSet(state.texture, texture)) return;
  glBindTexture(GL_TEXTURE_2D, texture);
}

void setVertexArray(GLint size, GLenum type, const void* pointer) {
  if (!mustSet(state.vertices, Pointer{size, type, pointer})) return;
  glVertexPointer(size, type, 0, pointer);
}

void setTexCoordArray(GLint size, GLenum type, const void* pointer) {
  if (!mustSet(state.texCoords, Pointer{size, type, pointer})) return;
  glTexCoordPointer(size, type, 0, pointer);
}

void setColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
  if (!mustSet(state.colour, Colour{true, {red, green, blue, alpha}, {}})) return;
  glColor4x(red, green, blue, alpha);
}

void setColorf(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  if (!mustSet(state.colour, Colour{false, {}, {red, green, blue, alpha}})) return;
  glColor4f(red, green, blue, alpha);
}
