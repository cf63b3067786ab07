// The shipped Layout module "zynlw80.p": the three commands bound to their workers. Its one dynamic symbol
// is `_mod_descrip`; the SDK inside it stays hidden.
#include "plugin/pluginmodule.h"
#include "plugin/sceneexporter.h"
#include "plugin/sceneimporter.h"
#include "plugin/scenemerger.h"

ZYN_LW_MODULE(zyn::SceneExporter, zyn::SceneMerger, zyn::SceneImporter)
