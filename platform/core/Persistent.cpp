/*
 * Copying goes from the destination's Assign to the source's AssignTo, which raises unless
 * overridden; ownership is held on both sides, in the owner's list and in FOwner, and the two
 * change together.
 */
#include "platform/core/Persistent.h"

#include <algorithm>

#include "platform/core/Exceptions.h"

void TPersistent::Assign(const TPersistent* Source) {
    if (Source != nullptr) {
        Source->AssignTo(this);
        return;
    }
    throw EConvertError(std::string("Cannot assign a nil to a ") + ClassName());
}

void TPersistent::AssignTo(TPersistent* Dest) const {
    throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " +
                        (Dest ? Dest->ClassName() : "nil"));
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    FComponentState |= csDestroying;
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        FComponents.pop_back();
        // Cleared before the delete, or the child's destructor would call back into
        // RemoveComponent on this object.
        c->FOwner = nullptr;
        delete c;
    }
    // A component deleted on its own leaves the list here, so its owner won't delete it again.
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::Loaded() { FComponentState &= ~unsigned(csLoading); }

void TComponent::InsertComponent(TComponent* c) {
    FComponents.push_back(c);
    c->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* c) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), c), FComponents.end());
    c->FOwner = nullptr;
}
