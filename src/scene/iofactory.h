// The seam through which the object manager makes the objects of the file-format layer above it: the io
// layer registers one table of create and delete functions at its start; without a table the manager's
// exporter, importer and media-handler slots answer null.
#pragma once

namespace zyn {

class NZynExporter;
class NZynImporter;
class NZynMediaHandler;
class NZynObjectManager;

struct NZynIoFactory {
    NZynExporter* (*createExporter)(NZynObjectManager* manager);
    void (*deleteExporter)(NZynExporter* exporter);
    NZynImporter* (*createImporter)(NZynObjectManager* manager);
    void (*deleteImporter)(NZynImporter* importer);
    NZynMediaHandler* (*createMediaHandler)(NZynObjectManager* manager);
    void (*deleteMediaHandler)(NZynMediaHandler* handler);
};

// Stores the table (copied); null unregisters. A table with a missing create or delete function is refused
// (false, the former table kept).
bool RegisterZynIoFactory(const NZynIoFactory* factory);
// The registered table, or null.
const NZynIoFactory* GetZynIoFactory();

}  // namespace zyn
