# The SDK's layers, lowest first: the folders under src/ that make each one and the layers it links. A layer
# includes only itself and the layers before it in this list. The library targets, the layer check
# (cmake/CheckLayers.cmake) and the choice of library for tests, benchmarks and fuzz targets all read it.
set(ZYN_LAYERS foundation fileformat objectmodel animation scene io plugin host)
# The layers installed as static libraries of the SDK package.
set(ZYN_LIBRARY_LAYERS foundation fileformat objectmodel animation scene io)

set(ZYN_LAYER_foundation_FOLDERS foundation)
set(ZYN_LAYER_foundation_DEPS "")
set(ZYN_LAYER_fileformat_FOLDERS fileformat)
set(ZYN_LAYER_fileformat_DEPS foundation)
set(ZYN_LAYER_objectmodel_FOLDERS objectmodel)
set(ZYN_LAYER_objectmodel_DEPS foundation)
set(ZYN_LAYER_animation_FOLDERS animation)
set(ZYN_LAYER_animation_DEPS objectmodel fileformat)
set(ZYN_LAYER_scene_FOLDERS scene attributes character)
set(ZYN_LAYER_scene_DEPS animation)
set(ZYN_LAYER_io_FOLDERS sceneio formats threads shortage)
set(ZYN_LAYER_io_DEPS scene fileformat)
set(ZYN_LAYER_plugin_FOLDERS plugin)
set(ZYN_LAYER_plugin_DEPS io)
set(ZYN_LAYER_host_FOLDERS host)
set(ZYN_LAYER_host_DEPS plugin)

# zyn_layer_of_folder(<folder> <out>): the layer a top folder of src/ (or tests/) belongs to, or "".
function(zyn_layer_of_folder folder out)
    set(found "")
    foreach(layer IN LISTS ZYN_LAYERS)
        if(folder IN_LIST ZYN_LAYER_${layer}_FOLDERS)
            set(found ${layer})
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# zyn_layer_closure(<layer> <out>): the layer and every layer it links, directly or through others.
function(zyn_layer_closure layer out)
    set(result ${layer})
    set(pending ${ZYN_LAYER_${layer}_DEPS})
    while(pending)
        list(POP_FRONT pending next)
        if(NOT next IN_LIST result)
            list(APPEND result ${next})
            list(APPEND pending ${ZYN_LAYER_${next}_DEPS})
        endif()
    endwhile()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# zyn_included_folders(<file> <out>): the top folders named by the file's quoted includes ("a/b.h" gives a).
function(zyn_included_folders file out)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    set(folders "")
    foreach(line IN LISTS lines)
        if(line MATCHES "include[ \t]*\"([A-Za-z0-9_]+)/")
            list(APPEND folders ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# zyn_lowest_layer_for(<layers> <out>): the lowest layer whose closure holds every given layer.
function(zyn_lowest_layer_for needed out)
    set(found "")
    foreach(layer IN LISTS ZYN_LAYERS)
        zyn_layer_closure(${layer} closure)
        set(all TRUE)
        foreach(n IN LISTS needed)
            if(NOT n IN_LIST closure)
                set(all FALSE)
            endif()
        endforeach()
        if(all)
            set(found ${layer})
            break()
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# zyn_program_layer(<source> <out>): the lowest library layer that holds every layer the source includes;
# the build configures again when the file's includes change.
function(zyn_program_layer source out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    zyn_included_folders("${source}" folders)
    set(needed "")
    foreach(folder IN LISTS folders)
        zyn_layer_of_folder(${folder} layer)
        if(layer)
            list(APPEND needed ${layer})
        endif()
    endforeach()
    zyn_lowest_layer_for("${needed}" layer)
    if(NOT layer)
        message(FATAL_ERROR "${source}: no library layer links all of ${needed}")
    endif()
    set(${out} ${layer} PARENT_SCOPE)
endfunction()

# zyn_layout_module(<target>): makes a MODULE library a Layout plug-in module: the plug-in layer and the SDK
# below it linked in statically, and one dynamic symbol, _mod_descrip, so that the module's SDK copy never
# binds to the host's nor the host's to it. Once loaded, the module stays loaded until the process ends: the
# SDK's process-wide tables (shared texts, property rows and bindings, slot pools) live as long as the
# process, and unloading the module would drop them unfreed.
function(zyn_layout_module target)
    target_link_libraries(${target} PRIVATE zyn_plugin)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/lwmodule.map"
                        "LINKER:--exclude-libs,ALL" "LINKER:-z,nodelete")
endfunction()
