/*
 * Builds a window's control record by walking its object tree, and keeps one record per window in
 * a named child object that guidata reads and setGuidata replaces. Handles::of and add share one
 * rule: an empty tag or a tag already present is skipped. So the window's own name and the first
 * child found under a name are the ones kept.
 */
#include "UI/handles.h"

#include <QAction>
#include <QVariant>

namespace ui {
namespace {

// Holds a window's control record as a child object, so that the record
// lives exactly as long as the window.
class GuiData : public QObject {
  public:
    // Parenting to the window makes Qt delete the record along with it, and the fixed object name
    // is how guidata finds the record again.
    GuiData(QWidget* window, Handles handles) : QObject(window), handles_(std::move(handles)) {
        setObjectName(kName);
    }
    static constexpr const char* kName = "qt_pw_guidata";
    Handles handles_;
};

bool isControl(const QObject* o) {
    const QString name = o->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
           (o->isWidgetType() || qobject_cast<const QAction*>(o) != nullptr);
}

}  // namespace

Handles Handles::of(QWidget* window) {
    Handles h;
    h.window_ = window;
    if (window == nullptr) {
        return h;
    }
    h.add(window->objectName().toStdString(), window);
    // findChildren walks recursively, so controls inside group boxes and other containers are
    // included, not only direct children.
    for (QObject* o : window->findChildren<QObject*>()) {
        if (isControl(o)) {
            h.add(o->objectName().toStdString(), o);
        }
    }
    return h;
}

void Handles::add(std::string tag, QObject* object) {
    if (tag.empty() || find(tag) != nullptr) {
        return;
    }
    entries_.push_back({std::move(tag), object});
}

QObject* Handles::find(std::string_view tag) const {
    for (const Entry& e : entries_) {
        if (e.tag == tag) {
            return e.object.data();
        }
    }
    return nullptr;
}

Handles guidata(const QWidget* window) {
    if (window == nullptr) {
        return {};
    }
    const auto* data =
        window->findChild<GuiData*>(QLatin1String(GuiData::kName), Qt::FindDirectChildrenOnly);
    return data != nullptr ? data->handles_ : Handles{};
}

void setGuidata(QWidget* window, Handles handles) {
    auto* data =
        window->findChild<GuiData*>(QLatin1String(GuiData::kName), Qt::FindDirectChildrenOnly);
    // An existing holder is updated in place, so a window never carries two records.
    if (data != nullptr) {
        data->handles_ = std::move(handles);
    } else {
        new GuiData(window, std::move(handles));  // owned by the window
    }
}

}  // namespace ui
