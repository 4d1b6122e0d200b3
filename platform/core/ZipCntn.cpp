#include "platform/core/ZipCntn.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace {
[[noreturn]] void RaiseIndexError(int index) {
    throw EListError(FormatIndex("List index out of bounds (%d)", index));
}
}  // namespace

TObjectList::~TObjectList() { Clear(); }

TObject* TObjectList::Items(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return FItems[static_cast<size_t>(index)];
}

int TObjectList::Add(TObject* item) {
    FItems.push_back(item);
    return Count() - 1;
}

void TObjectList::Insert(int index, TObject* item) {
    if (index < 0 || index > Count()) RaiseIndexError(index);
    FItems.insert(FItems.begin() + index, item);
}

void TObjectList::Delete(int index) {
    TObject* item = Extract(index);
    if (FOwnsObjects) delete item;
}

TObject* TObjectList::Extract(int index) {
    TObject* item = Items(index);
    FItems.erase(FItems.begin() + index);
    return item;
}

void TObjectList::Clear() {
    std::vector<TObject*> items;
    items.swap(FItems);
    if (FOwnsObjects)
        for (TObject* item : items) delete item;
}

bool TSortedObjectList::Search(TObject* item, int& index) const {
    int lo = 0;
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(FItems[static_cast<size_t>(mid)], item);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int TSortedObjectList::Add(TObject* item) {
    int index;
    if (Search(item, index)) {
        if (FDuplicates == dupIgnore) return -1;
        if (FDuplicates == dupError) throw EListError("Duplicate Object index");
    }
    Insert(index, item);
    return index;
}

bool TSortedObjectList::Find(TObject* item, int& index) const { return Search(item, index); }

int TSortedObjectList::IndexOf(TObject* item) const {
    int index;
    return Search(item, index) ? index : -1;
}
