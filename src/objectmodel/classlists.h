// Two process-wide lists of object classes: the listed class indices and the class names waiting to be
// resolved into indices, which every query resolves first.
#pragma once

namespace zyn {

// Adds the index to the listed classes (an index added twice is listed twice). False when the heap refuses.
bool AddListedClass(int classIndex);
// Adds the name to the pending class names; false for a null name or when the heap refuses.
bool AddPendingClass(const char* className);
// Resolves the pending names, then true when the listed classes hold the index. A name of no class resolves
// to 0, and 0 always answers true.
bool IsClassListed(int classIndex);
// Resolves the pending names; the number of listed entries.
int GetListedClassCount();
// The listed index at a position in index order; 0 out of range or without a list.
int GetListedClass(int position);
// Deletes both lists; returns 0.
int ClearClassLists();

}  // namespace zyn
