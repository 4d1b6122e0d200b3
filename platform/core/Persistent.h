// The framework's object roots: TObject, TPersistent with its copy protocol,
// and TComponent with an owner that frees its components.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const { return "TObject"; }
};

// Assign copies from a source; the base asks the source to AssignTo this
// object, and the base AssignTo raises EConvertError ("Cannot assign a X to a
// Y"). A null source raises the same error naming "nil".
class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent* Source);
    const char* ClassName() const override { return "TPersistent"; }

protected:
    virtual void AssignTo(TPersistent* Dest) const;
};

// Component state flags.
enum : unsigned { csLoading = 0x01, csDesigning = 0x02, csDestroying = 0x04 };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;  // frees the owned components, last first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int i) const { return FComponents.at(static_cast<size_t>(i)); }
    unsigned ComponentState() const { return FComponentState; }
    void SetComponentState(unsigned s) { FComponentState = s; }

    // Called once the settings were read from a stored form description.
    virtual void Loaded();

    std::string Name;
    intptr_t Tag = 0;
    const char* ClassName() const override { return "TComponent"; }

private:
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    unsigned FComponentState = 0;
};
