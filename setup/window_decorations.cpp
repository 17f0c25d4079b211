#include "setup/window_decorations.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace setup {

namespace {

// The fields of the _MOTIF_WM_HINTS property and their bits, as the Motif
// window manager defines them: flags, functions, decorations, input mode,
// status.
constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kDecorBorder = 1u << 1;
constexpr std::uint32_t kDecorTitle = 1u << 3;
constexpr std::uint32_t kTitleOnlyHints[5] = {kHintsFunctions | kHintsDecorations, kFunctionMove,
                                              kDecorBorder | kDecorTitle, 0, 0};

constexpr char kHintsAtom[] = "_MOTIF_WM_HINTS";

}  // namespace

void RequestTitleOnlyDecorations(QWidget* Window) {
  // Only the X11 platform itself talks to a window manager (the offscreen
  // platform may offer an X11 interface without a connection).
  if (QGuiApplication::platformName() != "xcb" || !Window->isWindow()) return;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* Connection = X11 ? X11->connection() : nullptr;
  if (!Connection) return;
  xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(
      Connection, xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(sizeof kHintsAtom - 1), kHintsAtom), nullptr);
  if (!Atom) {
    qWarning("setup: the X server did not answer for %s; the window manager may draw its own buttons",
             kHintsAtom);
    return;
  }
  xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(Window->winId()), Atom->atom,
                      Atom->atom, 32, 5, kTitleOnlyHints);
  xcb_flush(Connection);
  std::free(Atom);
}

}  // namespace setup
