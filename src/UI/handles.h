// The control record of a window ("handles"): one entry per tagged object of
// the window, named by its tag (the object name), the window itself first
// under its own tag. It is built once from the loaded window, stored with the
// window and handed to every callback and redraw function.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

class Handles {
  public:
    struct Entry {
        std::string tag;
        QPointer<QObject> object;
    };

    // The record of `window`: the window under its object name, then every
    // widget and action below it with an object name, in the order of the
    // object tree. Qt's own helper objects (names starting "qt_") and layouts
    // are not controls and are left out. The first object of a tag wins.
    static Handles of(QWidget* window);

    void add(std::string tag, QObject* object);

    // The object tagged `tag`; nullptr when there is none (or it was deleted).
    QObject* find(std::string_view tag) const;
    // The object tagged `tag` as a T; throws std::out_of_range naming the tag
    // when there is none and std::invalid_argument when it is of another kind.
    template <class T = QObject>
    T* get(std::string_view tag) const {
        QObject* o = find(tag);
        if (o == nullptr) {
            throw std::out_of_range("no control tagged '" + std::string(tag) + "'");
        }
        T* t = qobject_cast<T*>(o);
        if (t == nullptr) {
            throw std::invalid_argument("the control tagged '" + std::string(tag) + "' is a " +
                                        o->metaObject()->className());
        }
        return t;
    }
    // The window the record was built from.
    QWidget* window() const { return window_; }

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<Entry> entries_;
    QPointer<QWidget> window_;
};

// The control record stored with a window (guidata), and storing one. A
// window without one gives an empty record.
Handles guidata(const QWidget* window);
void setGuidata(QWidget* window, Handles handles);

}  // namespace ui
