#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace vigilo::test {

// A child of `parent` found by its object name (the component's name in the
// form). A missing one fails the test that asked, by the exception.
template <class T>
T* Child(const QObject& parent, const char* name) {
    if (T* child = parent.findChild<T*>(QString::fromLatin1(name))) return child;
    throw std::runtime_error(std::string("no child named ") + name + " in " +
                             parent.objectName().toStdString());
}

}  // namespace vigilo::test
