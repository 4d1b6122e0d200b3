#include "platform/core/StringList.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

void TStringList::Check(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(FormatIndex("List index out of bounds (%d)", index));
}

const std::string& TStringList::Strings(int index) const {
    Check(index);
    return FItems[static_cast<size_t>(index)].Text;
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
    FItems.push_back(Item{s, obj});
    return Count() - 1;
}

void TStringList::Delete(int index) {
    Check(index);
    FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(FItems[static_cast<size_t>(i)].Text, s)) return i;
    return -1;
}

void TStringList::Assign(const TPersistent* Source) {
    if (auto* other = dynamic_cast<const TStringList*>(Source)) {
        if (other != this) FItems = other->FItems;
        return;
    }
    TPersistent::Assign(Source);
}
