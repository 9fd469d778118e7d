#include "app/LockIndicator.h"

#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>

#include <QGuiApplication>

namespace {

Display* X11Display() {
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool IndicatorOn(Display* display, const char* name) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return false;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
    return on;
}

}  // namespace

bool CLockIndicator::IsAvailable() { return X11Display() != nullptr; }

CLockIndicator::State CLockIndicator::Read() {
    State state;
    if (Display* display = X11Display()) {
        state.m_bCaps = IndicatorOn(display, "Caps Lock");
        state.m_bNum = IndicatorOn(display, "Num Lock");
        state.m_bScroll = IndicatorOn(display, "Scroll Lock");
    }
    return state;
}
