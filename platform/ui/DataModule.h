#pragma once

#include "Component.h"

namespace ui {

// A non-visual container of components, read from its description like a window.
class TDataModule : public TComponent {
    Q_OBJECT

public:
    explicit TDataModule(TComponent* owner = nullptr);
    ~TDataModule() override;

    // Reads the description named by the class's "Description" class info.
    void ReadDescription();
};

// The description path a root class names in Q_CLASSINFO("Description", ...).
QString DescriptionPathOf(const QObject* root);

}  // namespace ui
