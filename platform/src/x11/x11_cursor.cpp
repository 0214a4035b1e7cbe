// The invisible pointer, made by the core protocol's own requests.
//
// NOTE: Xlib's cursor calls (XCreatePixmapCursor, XCreateFontCursor), and
// even XCreatePixmap for a small bitmap, first load libXcursor, with XFixes
// and XRender, which would look the picture up in the user's cursor theme:
// all of that before the first frame, for a cursor that shows nothing. The
// CreatePixmap and CreateCursor requests need none of it.
#include "x11_cursor.h"

// Last: Xlib's header for requests of its own defines macros (min, max,
// Data) that nothing after it may meet.
#include <X11/Xlibint.h>

namespace x11 {

Cursor invisibleCursor(Display* dpy) {
  static Cursor cursor = None;
  if (cursor != None) return cursor;
  const Window root = DefaultRootWindow(dpy);
  Pixmap bitmap = None;
  LockDisplay(dpy);
  xCreatePixmapReq* pixmapRequest;
  GetReq(CreatePixmap, pixmapRequest);
  bitmap = XAllocID(dpy);
  pixmapRequest->pid = static_cast<CARD32>(bitmap);
  pixmapRequest->drawable = static_cast<CARD32>(root);
  pixmapRequest->depth = 1;
  pixmapRequest->width = pixmapRequest->height = 1;
  UnlockDisplay(dpy);
  SyncHandle();
  // A new pixmap's contents are undefined: its one pixel is cleared to zero.
  XGCValues values{};
  values.foreground = 0;
  const GC gc = XCreateGC(dpy, bitmap, GCForeground, &values);
  XFillRectangle(dpy, bitmap, gc, 0, 0, 1, 1);
  XFreeGC(dpy, gc);
  LockDisplay(dpy);
  xCreateCursorReq* request;
  GetReq(CreateCursor, request);
  cursor = XAllocID(dpy);
  request->cid = static_cast<CARD32>(cursor);
  // The one pixel is both the picture and its mask, which is zero: nothing
  // shows, whatever the colours.
  request->source = static_cast<CARD32>(bitmap);
  request->mask = static_cast<CARD32>(bitmap);
  request->foreRed = request->foreGreen = request->foreBlue = 0;
  request->backRed = request->backGreen = request->backBlue = 0;
  request->x = request->y = 0;
  UnlockDisplay(dpy);
  SyncHandle();
  XFreePixmap(dpy, bitmap);
  return cursor;
}

}  // namespace x11
