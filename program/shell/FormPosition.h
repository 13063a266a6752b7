#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <functional>

namespace shell {

// Where a window was, as the settings files keep it under the window's name:
// WindowState (0 normal, 1 minimised, 2 maximised) and the bounds Top, Left, Height
// and Width, which are written only while the window is normal. 9999 marks a bound
// that is missing.
struct FormPosition {
    static constexpr int kMissing = 9999;
    enum State { kNormal = 0, kMinimised = 1, kMaximised = 2 };

    int windowState = kNormal;
    int top = kMissing;
    int left = kMissing;
    int height = kMissing;
    int width = kMissing;

    using Reader = std::function<QString(const QString& key, const QString& defaultValue)>;
    using Writer = std::function<void(const QString& key, const QString& value)>;

    // Reads the five keys; text that is not a whole number counts as missing.
    static FormPosition read(const Reader& reader);
    // Writes WindowState, and the four bounds only when the state is normal.
    void write(const Writer& writer) const;

    bool allBounds() const {
        return top != kMissing && left != kMissing && height != kMissing && width != kMissing;
    }
};

// What restoring a window does with what was stored.
struct RestorePlan {
    enum class Action {
        LeaveAsIs,  // a bound is missing and the state is normal
        StateOnly,  // a bound is missing: apply a stored minimised or maximised state alone
        Bounds,     // all four bounds: place the window (and size it, with size), then the state
    };
    Action action = Action::LeaveAsIs;
    bool withSize = false;

    static RestorePlan from(const FormPosition& stored, bool withSize);
};

// Where a window restored at `stored` (its frame, screen coordinates) goes, given the
// available areas of the screens (the primary first). A window that lies wholly on the
// screens stays where it was. Otherwise it goes to the screen that shows enough of its
// title strip to take hold of (else the primary screen, centred): cut to that screen's
// size, and moved inside it, so its close box and its right and lower parts show (a
// window saved on a larger screen).
struct ScreenPlacement {
    // How tall a window's title strip is taken to be, and how much of it must show.
    static constexpr int kTitleStripHeight = 30;
    static constexpr int kGrabWidth = 100;

    static QRect place(const QRect& stored, const QList<QRect>& availableAreas);
};

}  // namespace shell
