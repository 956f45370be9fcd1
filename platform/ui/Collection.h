#pragma once

#include <QObject>

namespace ui {

// A list of items that a component owns and publishes as one property, such as a grid's
// columns. A description gives the items as a list of property blocks; reading it empties
// the collection and adds one item per block.
class TCollection : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void Clear() = 0;
    // A new item at the end, its properties at their defaults.
    virtual QObject* AddItem() = 0;
};

}  // namespace ui
