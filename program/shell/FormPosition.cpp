#include "program/shell/FormPosition.h"

namespace shell {
namespace {

int readNumber(const FormPosition::Reader& reader, const char* key, int missing) {
    bool ok = false;
    const int value =
        reader(QString::fromLatin1(key), QString::number(missing)).trimmed().toInt(&ok);
    return ok ? value : missing;
}

}  // namespace

FormPosition FormPosition::read(const Reader& reader) {
    FormPosition position;
    position.windowState = readNumber(reader, "WindowState", kNormal);
    position.top = readNumber(reader, "Top", kMissing);
    position.left = readNumber(reader, "Left", kMissing);
    position.height = readNumber(reader, "Height", kMissing);
    position.width = readNumber(reader, "Width", kMissing);
    return position;
}

void FormPosition::write(const Writer& writer) const {
    writer(QStringLiteral("WindowState"), QString::number(windowState));
    if (windowState != kNormal) return;
    writer(QStringLiteral("Top"), QString::number(top));
    writer(QStringLiteral("Left"), QString::number(left));
    writer(QStringLiteral("Height"), QString::number(height));
    writer(QStringLiteral("Width"), QString::number(width));
}

RestorePlan RestorePlan::from(const FormPosition& stored, bool withSize) {
    RestorePlan plan;
    plan.withSize = withSize;
    if (stored.allBounds()) {
        plan.action = Action::Bounds;
    } else if (stored.windowState != FormPosition::kNormal) {
        plan.action = Action::StateOnly;
    }
    return plan;
}

}  // namespace shell
