# The desktop executable: GTK 3 + WebKitGTK 4.1, with the front end packed into it.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# The front end's build folder when the front end is built here, else the stand-in page.
if(TARGET varno_web)
  set(VARNO_ASSET_DIR "${CMAKE_SOURCE_DIR}/web/build")
else()
  set(VARNO_ASSET_DIR "${CMAKE_SOURCE_DIR}/src/webapp/fallback_page")
endif()
set(VARNO_ASSETS_SOURCE "${CMAKE_BINARY_DIR}/generated/assets.cpp")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
# Runs on every build; the packer rewrites its output only when a file changed.
add_custom_target(varno_assets
  COMMAND varno_embed assets "${VARNO_ASSET_DIR}" "${VARNO_ASSETS_SOURCE}"
  BYPRODUCTS "${VARNO_ASSETS_SOURCE}"
  COMMENT "Packing ${VARNO_ASSET_DIR}" VERBATIM)
add_dependencies(varno_assets varno_embed)
if(TARGET varno_web)
  add_dependencies(varno_assets varno_web)
endif()

# The bridge script that the window runs beside its pages, kept and tested with the front end.
set(VARNO_BRIDGE_SCRIPT "${CMAKE_SOURCE_DIR}/web/bridge/bridge.js")
set(VARNO_BRIDGE_SOURCE "${CMAKE_BINARY_DIR}/generated/bridge_script.cpp")
add_custom_command(OUTPUT "${VARNO_BRIDGE_SOURCE}"
  COMMAND varno_embed text "${VARNO_BRIDGE_SCRIPT}" "${VARNO_BRIDGE_SOURCE}" varno::webapp bridge_script_source
  DEPENDS varno_embed "${VARNO_BRIDGE_SCRIPT}"
  COMMENT "Embedding the bridge script" VERBATIM)
# The script's bytes are included by the assembler: rebuild the object when it changes.
set_source_files_properties("${VARNO_BRIDGE_SOURCE}" PROPERTIES OBJECT_DEPENDS "${VARNO_BRIDGE_SCRIPT}")

# The executable holds GTK and the splash alone; the core, the web engine and everything else are
# in a module loaded once the splash has painted (src/main/app_main.h), so that the dynamic loader
# binds no other library before the splash shows.
file(GLOB_RECURSE GUI_SOURCES CONFIGURE_DEPENDS
  src/webapp/*.cpp src/*_gtk.cpp)
list(FILTER GUI_SOURCES EXCLUDE REGEX "/src/splash/splash_window_gtk\\.cpp$")
set_property(TARGET varno_core PROPERTY POSITION_INDEPENDENT_CODE ON)
add_library(varno-novels-app MODULE ${GUI_SOURCES} "${VARNO_ASSETS_SOURCE}" "${VARNO_BRIDGE_SOURCE}")
add_dependencies(varno-novels-app varno_assets)
set_target_properties(varno-novels-app PROPERTIES PREFIX "lib" OUTPUT_NAME "varno-novels-app"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
target_compile_options(varno-novels-app PRIVATE ${VARNO_WARNINGS})
target_link_libraries(varno-novels-app PRIVATE varno_core PkgConfig::GTK3 PkgConfig::WEBKIT)

add_executable(varno-novels src/main/main.cpp src/splash/splash_window_gtk.cpp src/splash/splash_picture.cpp
  "${CMAKE_BINARY_DIR}/tools/logo_data.cpp")
set_source_files_properties("${CMAKE_BINARY_DIR}/tools/logo_data.cpp" PROPERTIES GENERATED TRUE
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/splash/logo.png")
add_dependencies(varno-novels varno-novels-app varno_logo_source)
# -fPIC rather than -fPIE: data of the shared libraries (stderr, std::cerr, libc's thread flag)
# is reached through the GOT instead of being copied into the executable. The module's libraries
# bind in their own scope first (src/main/main.cpp), and would not see such copies.
target_compile_options(varno-novels PRIVATE ${VARNO_WARNINGS} -fPIC)
target_include_directories(varno-novels PRIVATE src "${CMAKE_SOURCE_DIR}")
target_link_libraries(varno-novels PRIVATE PkgConfig::GTK3 PkgConfig::PNG ${CMAKE_DL_LIBS})
add_test(NAME executable_copies_no_library_data
  COMMAND sh -c "out=$(readelf -rW \"$1\") || exit 1; case \"$out\" in *R_*_COPY*) echo \"$out\" | grep -E 'R_[A-Z0-9_]+_COPY'; exit 1;; esac" sh
    $<TARGET_FILE:varno-novels>)
