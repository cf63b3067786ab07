# Libraries the SDK's static libraries link privately (no public header exposes them), as imported targets
# ZynDeps::<name>. Read by the build and by the installed ZynConfig.cmake, since a program that links the
# static libraries must link these too.
if(NOT TARGET ZynDeps::gcrypt)
    find_library(ZYN_GCRYPT_LIBRARY NAMES gcrypt)
    find_path(ZYN_GCRYPT_INCLUDE_DIR NAMES gcrypt.h)
    if(ZYN_GCRYPT_LIBRARY AND ZYN_GCRYPT_INCLUDE_DIR)
        add_library(ZynDeps::gcrypt UNKNOWN IMPORTED)
        set_target_properties(ZynDeps::gcrypt PROPERTIES
            IMPORTED_LOCATION "${ZYN_GCRYPT_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${ZYN_GCRYPT_INCLUDE_DIR}")
    endif()
endif()
if(NOT TARGET ZynDeps::tiff)
    find_library(ZYN_TIFF_LIBRARY NAMES tiff)
    find_path(ZYN_TIFF_INCLUDE_DIR NAMES tiffio.h)
    if(ZYN_TIFF_LIBRARY AND ZYN_TIFF_INCLUDE_DIR)
        add_library(ZynDeps::tiff UNKNOWN IMPORTED)
        set_target_properties(ZynDeps::tiff PROPERTIES
            IMPORTED_LOCATION "${ZYN_TIFF_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${ZYN_TIFF_INCLUDE_DIR}")
    endif()
endif()
if(NOT TARGET ZynDeps::3ds)
    find_library(ZYN_3DS_LIBRARY NAMES 3ds)
    find_path(ZYN_3DS_INCLUDE_DIR NAMES lib3ds/file.h)
    if(ZYN_3DS_LIBRARY AND ZYN_3DS_INCLUDE_DIR)
        add_library(ZynDeps::3ds UNKNOWN IMPORTED)
        set_target_properties(ZynDeps::3ds PROPERTIES
            IMPORTED_LOCATION "${ZYN_3DS_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${ZYN_3DS_INCLUDE_DIR}")
    endif()
endif()
set(ZYN_DEPENDENCIES_FOUND TRUE)
set(ZYN_DEPENDENCIES_MISSING "")
if(NOT TARGET ZynDeps::gcrypt)
    set(ZYN_DEPENDENCIES_FOUND FALSE)
    list(APPEND ZYN_DEPENDENCIES_MISSING "libgcrypt (Debian: libgcrypt20-dev)")
endif()
if(NOT TARGET ZynDeps::tiff)
    set(ZYN_DEPENDENCIES_FOUND FALSE)
    list(APPEND ZYN_DEPENDENCIES_MISSING "libtiff (Debian: libtiff-dev)")
endif()
if(NOT TARGET ZynDeps::3ds)
    set(ZYN_DEPENDENCIES_FOUND FALSE)
    list(APPEND ZYN_DEPENDENCIES_MISSING "lib3ds (Debian: lib3ds-dev)")
endif()
