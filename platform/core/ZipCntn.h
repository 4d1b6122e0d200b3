// The object lists of the reader: TObjectList (optionally owning its items) and
// TSortedObjectList, kept in the order of an abstract comparison.
#pragma once

#include <vector>

#include "platform/core/Persistent.h"

class TObjectList : public TObject {
public:
    explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
    ~TObjectList() override;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index outside the list: EListError "List index out of bounds (%d)".
    TObject* Items(int index) const;
    virtual int Add(TObject* item);
    void Insert(int index, TObject* item);
    void Delete(int index);       // frees the item when owning
    TObject* Extract(int index);  // removes without freeing
    void Clear();                 // frees the items when owning
    bool OwnsObjects() const { return FOwnsObjects; }

protected:
    std::vector<TObject*> FItems;
    bool FOwnsObjects;
};

// Duplicate modes: 0 ignore (an equal item is not added; Add returns -1 and
// the caller keeps it), 1 accept (inserted before the first equal item),
// 2 error (EListError "Duplicate Object index", list unchanged).
enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TSortedObjectList : public TObjectList {
public:
    explicit TSortedObjectList(int duplicates, bool ownsObjects = true)
        : TObjectList(ownsObjects), FDuplicates(duplicates) {}
    // Below 0 when item1 belongs before item2. The list calls it with a list
    // item first and the item being added or searched for second.
    virtual int Compare(TObject* item1, TObject* item2) const = 0;
    // Binary search with lo = 0, hi = count-1, mid = (lo+hi) div 2: a result
    // below 0 sets lo = mid+1; otherwise hi = mid-1, and 0 counts as found
    // (and, except in accept mode, sets lo = mid). Inserted at lo.
    int Add(TObject* item) override;
    // The same search: true and the index of an equal item, or false.
    bool Find(TObject* item, int& index) const;
    int IndexOf(TObject* item) const;  // -1 when no item compares equal
    int Duplicates() const { return FDuplicates; }

private:
    bool Search(TObject* item, int& index) const;
    int FDuplicates;
};
