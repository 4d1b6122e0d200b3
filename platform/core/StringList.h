// The framework's string list: lines with an object reference attached to
// each. Assigning from another list copies lines and objects.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Persistent.h"

class TStringList : public TPersistent {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Index outside the list: EListError "List index out of bounds (%d)".
    const std::string& Strings(int index) const;
    int Add(const std::string& s) { return AddObject(s, nullptr); }
    int AddObject(const std::string& s, TObject* obj);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    int IndexOf(const std::string& s) const;  // case-insensitive, -1 if absent
    void Assign(const TPersistent* Source) override;
    const char* ClassName() const override { return "TStringList"; }

private:
    struct Item {
        std::string Text;
        TObject* Object;
    };
    void Check(int index) const;
    std::vector<Item> FItems;
};
