#include "platform/base/componentowner.h"

#include <algorithm>

TFxComponentOwner::~TFxComponentOwner()
{
    // Components outliving their form just lose their owner.
    for (TFxOwnedComponent* c : components_) {
        c->owner_ = nullptr;
        c->inserted_ = false;
    }
}

void TFxComponentOwner::Insert(TFxOwnedComponent* c)
{
    components_.push_back(c);
    Notify(c, opInsert);
}

void TFxComponentOwner::Remove(TFxOwnedComponent* c)
{
    components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
    Notify(c, opRemove);
}

void TFxComponentOwner::Notify(TFxOwnedComponent* c, TOperation op)
{
    // A handler may add or remove components: walk a copy, and skip the ones
    // that have gone meanwhile.
    const std::vector<TFxOwnedComponent*> all = components_;
    for (TFxOwnedComponent* other : all)
        if (other == c || std::find(components_.begin(), components_.end(), other) != components_.end())
            other->Notification(c, op);
}

TFxOwnedComponent::~TFxOwnedComponent()
{
    if (owner_ && inserted_)
        owner_->Remove(this);
}

void TFxOwnedComponent::Notification(TFxOwnedComponent*, TOperation) {}

void TFxOwnedComponent::InsertIntoOwner()
{
    if (!owner_ || inserted_)
        return;
    inserted_ = true;
    owner_->Insert(this);
}
