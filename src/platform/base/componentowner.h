#pragma once

// Components that live on a form: the form (their owner) keeps them in the
// order they were made, and every component of a form hears when another
// arrives or goes, so that links between them (a printer and its status
// display) are made and dropped without the form's help.
//
// The owner does not own its components' memory: they are members of the form
// and leave its list when they are destroyed.

#include <vector>

#include "platform/base/fxerrors.h"

enum TOperation { opInsert, opRemove };

class TFxOwnedComponent;

class TFxComponentOwner {
public:
    TFxComponentOwner() = default;
    TFxComponentOwner(const TFxComponentOwner&) = delete;
    TFxComponentOwner& operator=(const TFxComponentOwner&) = delete;
    virtual ~TFxComponentOwner();

    const std::vector<TFxOwnedComponent*>& Components() const { return components_; }

private:
    friend class TFxOwnedComponent;
    void Insert(TFxOwnedComponent* c);
    void Remove(TFxOwnedComponent* c);
    // Tells every component of the form (the one concerned included).
    void Notify(TFxOwnedComponent* c, TOperation op);

    std::vector<TFxOwnedComponent*> components_;
};

class TFxOwnedComponent : public TFxComponent {
public:
    explicit TFxOwnedComponent(TFxComponentOwner* Owner) : owner_(Owner) {}
    TFxOwnedComponent(const TFxOwnedComponent&) = delete;
    TFxOwnedComponent& operator=(const TFxOwnedComponent&) = delete;
    ~TFxOwnedComponent() override;

    TFxComponentOwner* Owner() const { return owner_; }

    // Another component of the form (or this one) has arrived or is going.
    virtual void Notification(TFxOwnedComponent* AComponent, TOperation Operation);

protected:
    // Joins the owner's list and tells the form.  Called at the end of the
    // constructor of a class that others look for by its kind, so that they
    // see it as that kind.
    void InsertIntoOwner();

private:
    friend class TFxComponentOwner;
    TFxComponentOwner* owner_;
    bool inserted_ = false;
};
