# Install rules: the static libraries, the public headers under include/zyn/<folder>/, the CMake package
# (ZynConfig.cmake, ZynConfigVersion.cmake, ZynTargets.cmake) and zyn.pc.
include(CMakePackageConfigHelpers)

set(ZYN_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Zyn")

install(TARGETS ${ZYN_LIBRARY_TARGETS} zyn_all EXPORT ZynTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
# The headers go in with their SDK-internal includes ("foundation/nstring.h") rewritten to the users' form
# (<zyn/foundation/nstring.h>), so that only include/ need be on a user's include path.
set(ZYN_HEADER_FOLDERS "")
foreach(layer IN LISTS ZYN_LIBRARY_LAYERS)
    foreach(folder IN LISTS ZYN_LAYER_${layer}_FOLDERS)
        if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${folder}")
            list(APPEND ZYN_HEADER_FOLDERS ${folder})
        endif()
    endforeach()
endforeach()
install(CODE "
    set(ZYN_HEADER_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/src\")
    set(ZYN_HEADER_GENERATED_DIR \"${PROJECT_BINARY_DIR}/generated\")
    set(ZYN_HEADER_FOLDERS \"${ZYN_HEADER_FOLDERS}\")
    set(ZYN_HEADER_DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/zyn\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/ZynInstallHeaders.cmake\")")

install(EXPORT ZynTargets NAMESPACE Zyn:: DESTINATION "${ZYN_CMAKE_DIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/ZynConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/ZynConfig.cmake" INSTALL_DESTINATION "${ZYN_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ZynConfigVersion.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/ZynConfig.cmake" "${PROJECT_BINARY_DIR}/ZynConfigVersion.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/ZynDependencies.cmake"
        DESTINATION "${ZYN_CMAKE_DIR}")

# zyn.pc: the libraries are static only, so their private dependencies stand in Libs, highest layer first.
set(ZYN_PC_LIBS "")
foreach(layer IN LISTS ZYN_LIBRARY_LAYERS)
    get_target_property(type zyn_${layer} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        list(PREPEND ZYN_PC_LIBS "-lzyn_${layer}")
    endif()
endforeach()
list(APPEND ZYN_PC_LIBS -ltiff -lgcrypt -pthread)
string(REPLACE ";" " " ZYN_PC_LIBS "${ZYN_PC_LIBS}")
file(RELATIVE_PATH ZYN_PC_PREFIX_FROM_PCDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ZYN_PC_PREFIX_FROM_PCDIR "${ZYN_PC_PREFIX_FROM_PCDIR}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/zyn.pc.in" "${PROJECT_BINARY_DIR}/zyn.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/zyn.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
