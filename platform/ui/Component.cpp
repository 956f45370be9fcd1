/*
 * Each component adds itself to its owner's list when constructed and removes itself when
 * destroyed, after first deleting its own components, newest first. The loading and destroying
 * flags are read up the owner chain, so a flag set on a root holds for everything below it.
 */
#include "Component.h"

namespace ui {

TComponent::TComponent(TComponent* owner)
    : QObject(nullptr), owner_(owner)
{
    if (owner_)
        owner_->components_.append(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_)
        owner_->components_.removeOne(this);
}

void TComponent::DestroyComponents()
{
    // The application object outlives its windows: once they are gone, windows created
    // afterwards must not count as being destroyed.
    const bool wasDestroying = destroying_;
    destroying_ = true;
    while (!components_.isEmpty())
        delete components_.takeLast();
    destroying_ = wasDestroying;
}

TComponent* TComponent::FindComponent(const QString& name) const
{
    for (TComponent* c : components_)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

bool TComponent::IsDestroying() const
{
    for (const TComponent* c = this; c; c = c->owner_)
        if (c->destroying_)
            return true;
    return false;
}

bool TComponent::IsLoading() const
{
    for (const TComponent* c = this; c; c = c->owner_)
        if (c->loading_)
            return true;
    return false;
}

}  // namespace ui
