#pragma once

#include "Services.h"
#include "Theme.h"

#include <memory>

namespace kq::fakes {

// For a test that makes its views itself: the desktop's theme (KQ_COLOR_SCHEME sets it) is the
// only object in Services while this lives. Made once the application exists, gone after the
// engines that read it.
class ThemedServices {
public:
    ThemedServices() { ui::Services::install({.theme = m_theme.get()}); }
    ~ThemedServices() { ui::Services::install({}); }
    ThemedServices(const ThemedServices&) = delete;
    ThemedServices& operator=(const ThemedServices&) = delete;

    Theme& theme() const { return *m_theme; }

private:
    std::unique_ptr<Theme> m_theme = Theme::followingDesktop();
};

} // namespace kq::fakes
