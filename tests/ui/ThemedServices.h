#pragma once

#include "Services.h"
#include "Theme.h"

#include <memory>

namespace kq::fakes {

// A test's Services as the application entry fills them: the desktop's theme (KQ_COLOR_SCHEME
// sets it) beside whatever else the test hands over, and, when given, the avatar tiles' picture
// source (not owned). Made once the application exists; empties Services as it goes, after the
// engines that read them.
class ThemedServices {
public:
    explicit ThemedServices(PictureSource* pictures = nullptr) : m_pictures(pictures)
    {
        install({});
    }
    ~ThemedServices() { ui::Services::install({}); }
    ThemedServices(const ThemedServices&) = delete;
    ThemedServices& operator=(const ThemedServices&) = delete;

    // `objects` in Services, with this theme and picture source.
    void install(ui::Services::Objects objects)
    {
        objects.theme = m_theme.get();
        objects.pictures = m_pictures;
        ui::Services::install(objects);
    }

    Theme& theme() const { return *m_theme; }

private:
    std::unique_ptr<Theme> m_theme = Theme::followingDesktop();
    PictureSource* m_pictures;
};

} // namespace kq::fakes
