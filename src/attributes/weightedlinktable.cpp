// The weighted link table: owned link lists in two rows, mirrored additions and normalisation.
#include "attributes/weightedlinktable.h"

#include "foundation/memoryrefusal.h"

#include <cmath>
#include <new>
#include <utility>

namespace zyn {

namespace {

constexpr int listsPerBlock = 16;
constexpr int linksPerBlock = 16;

} // namespace

NZynWeightedLinkTable::NZynWeightedLinkTable(int row0Count, int row1Count)
    : rows{NBlockArray<LinkList*>(listsPerBlock), NBlockArray<LinkList*>(listsPerBlock)} {
    // The result is dropped here: when memory runs out the table is simply left empty, and
    // GetListCount then gives 0 for both rows.
    Init(row0Count, row1Count);
}

NZynWeightedLinkTable::~NZynWeightedLinkTable() {
    Clear();
}

bool NZynWeightedLinkTable::Init(int row0Count, int row1Count) {
    Clear();
    const int counts[2] = {row0Count, row1Count};
    for (int row = 0; row < 2; ++row) {
        if (counts[row] <= 0) {
            continue;
        }
        // The row's pointer storage is reserved before any list is made. A result below the count
        // is taken as a refusal, and Clear then also removes the lists a finished row 0 already
        // holds.
        if (rows[row].Reserve(counts[row]) < counts[row]) {
            Clear();
            return false;
        }
        for (int i = 0; i < counts[row]; ++i) {
            LinkList* list = NewOrNoteRefusal<LinkList>(linksPerBlock);
            if (list == nullptr || rows[row].Add(list) < 0) {
                // A list that was made but not added belongs to no row, so Clear would miss it.
                // When the allocation itself failed the pointer is null and the delete does
                // nothing.
                delete list;
                Clear();
                return false;
            }
        }
    }
    return true;
}

void NZynWeightedLinkTable::Clear() {
    DeleteAndClear(rows[0]);
    DeleteAndClear(rows[1]);
}

bool NZynWeightedLinkTable::Add(int i0, int i1, double weight) {
    if (!rows[0].IsValidIndex(i0) || !rows[1].IsValidIndex(i1)) {
        return false;
    }
    LinkList& list0 = *rows[0][i0];
    LinkList& list1 = *rows[1][i1];
    // Both counts are read before either append, because they are the positions the two new links
    // will take. With 3 links in list 2 of row 0 and 1 link in list 5 of row 1, Add(2, 5, w) puts
    // {5, w} at position 3 with mirror 1, and {2, w} at position 1 with mirror 3.
    const int position0 = list0.GetCount();
    const int position1 = list1.GetCount();
    NZynWeightedLink link0{i1, weight};
    NZynWeightedLink link1{i0, weight};
    link0.mirror = position1;
    link1.mirror = position0;
    if (list0.Add(link0) < 0) {
        return false;
    }
    if (list1.Add(link1) < 0) {
        // Without this removal list0 would keep a link whose mirror was never stored, and the next
        // link added to list1 would take that position and be mistaken for it.
        list0.RemoveLast();
        return false;
    }
    return true;
}

int NZynWeightedLinkTable::GetListCount(int row) const {
    return row == 0 || row == 1 ? rows[row].GetCount() : 0;
}

const NZynWeightedLinkTable::LinkList* NZynWeightedLinkTable::GetList(int row, int list) const {
    if ((row != 0 && row != 1) || !rows[row].IsValidIndex(list)) {
        return nullptr;
    }
    return rows[row][list];
}

int NZynWeightedLinkTable::GetEntryCount(int row, int list) const {
    const LinkList* links = GetList(row, list);
    return links != nullptr ? links->GetCount() : 0;
}

const NZynWeightedLink* NZynWeightedLinkTable::GetEntry(int row, int list, int k) const {
    const LinkList* links = GetList(row, list);
    if (links == nullptr || !links->IsValidIndex(k)) {
        return nullptr;
    }
    return &(*links)[k];
}

NZynWeightedLink* NZynWeightedLinkTable::GetEntry(int row, int list, int k) {
    // std::as_const selects the const overload; without it this method would call itself. Casting
    // the const away is sound because the table is not const here.
    return const_cast<NZynWeightedLink*>(std::as_const(*this).GetEntry(row, list, k));
}

int NZynWeightedLinkTable::Find(int row, int list, int key) const {
    const LinkList* links = GetList(row, list);
    if (links == nullptr) {
        return -1;
    }
    for (int k = 0; k < links->GetCount(); ++k) {
        if ((*links)[k].index == key) {
            return k;
        }
    }
    return -1;
}

double NZynWeightedLinkTable::ListSum(const LinkList& links, bool absolute) {
    double sum = 0.0;
    for (const NZynWeightedLink& link : links) {
        sum += absolute ? std::fabs(link.weight) : link.weight;
    }
    return sum;
}

double NZynWeightedLinkTable::SumWeights(int row, int list, bool absolute) const {
    const LinkList* links = GetList(row, list);
    return links != nullptr ? ListSum(*links, absolute) : 0.0;
}

void NZynWeightedLinkTable::Normalise(int row, bool absolute) {
    if (row != 0 && row != 1) {
        return;
    }
    NBlockArray<LinkList*>& other = rows[1 - row];
    // Weights 1 and 3 become 0.25 and 0.75. Weights -1 and 3 sum to 2 and become -0.5 and 1.5, or
    // with absolute sum to 4 and become 0.25 and 0.75. The mirrors change too, so normalising one
    // row alters the sums of the other.
    for (LinkList* links : rows[row]) {
        const double sum = ListSum(*links, absolute);
        for (NZynWeightedLink& link : *links) {
            // Signed weights can cancel: -1 and 1 sum to 0, and both become 0 instead of being
            // divided by zero.
            double weight = sum == 0.0 ? 0.0 : link.weight / sum;
            if (absolute) {
                weight = std::fabs(weight);
            }
            link.weight = weight;
            // Callers can write index through GetEntry, so both the list and the position in it
            // are checked before the mirror is written.
            if (other.IsValidIndex(link.index) && other[link.index]->IsValidIndex(link.mirror)) {
                (*other[link.index])[link.mirror].weight = weight;
            }
        }
    }
}

}  // namespace zyn
