// The explicit start of the io layer: starts the scene layer, then adds the io layer's class registrar to the
// class registry's start-up list, so that class indices never depend on which layer starts first.
#pragma once

namespace zyn {

// Also gives the object manager the create and delete functions of the exporter, importer and media
// handler. Harmless when run again; run before any object of the io layer is made.
void StartIoLayer();
// Registers the io layer's classes in their fixed order.
void RegisterIoClasses();

}  // namespace zyn
