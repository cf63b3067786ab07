// The explicit start of the scene layer: adds the layer's class registrar to the class registry's start-up
// list before any scene object exists, so that class indices never depend on which layer starts first.
#pragma once

namespace zyn {

// Harmless when run again. The first object manager runs it; the io layer runs it before adding its own
// registrar.
void StartSceneLayer();
// Registers the scene layer's classes in their fixed order.
void RegisterSceneClasses();

}  // namespace zyn
