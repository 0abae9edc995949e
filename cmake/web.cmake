# The front end: `npm ci` (when needed) and `npm run build` into web/build whenever its sources
# change; the GUI embeds web/build and depends on varno_web. Its unit tests and lint run in ctest.
set(VARNO_WEB_DIR "${CMAKE_SOURCE_DIR}/web")
find_program(VARNO_NPM npm REQUIRED)
find_program(VARNO_NPX npx REQUIRED)

file(GLOB_RECURSE VARNO_WEB_SOURCES CONFIGURE_DEPENDS
  "${VARNO_WEB_DIR}/src/*" "${VARNO_WEB_DIR}/public/*" "${VARNO_WEB_DIR}/tools/*")
list(APPEND VARNO_WEB_SOURCES
  "${VARNO_WEB_DIR}/index.html" "${VARNO_WEB_DIR}/package.json" "${VARNO_WEB_DIR}/package-lock.json"
  "${VARNO_WEB_DIR}/vite.config.ts" "${VARNO_WEB_DIR}/svelte.config.js" "${VARNO_WEB_DIR}/tsconfig.json")

set(VARNO_WEB_STAMP "${CMAKE_BINARY_DIR}/web-build.stamp")
add_custom_command(
  OUTPUT "${VARNO_WEB_STAMP}"
  COMMAND "${VARNO_WEB_DIR}/tools/cmake-build.sh" "${VARNO_WEB_STAMP}"
  DEPENDS ${VARNO_WEB_SOURCES}
  WORKING_DIRECTORY "${VARNO_WEB_DIR}"
  COMMENT "Building the front end into web/build"
  VERBATIM USES_TERMINAL)
add_custom_target(varno_web ALL DEPENDS "${VARNO_WEB_STAMP}")
set(VARNO_WEB_BUILD_DIR "${VARNO_WEB_DIR}/build" CACHE INTERNAL "The built front end")

enable_testing()
add_test(NAME web_unit COMMAND "${VARNO_NPX}" vitest run WORKING_DIRECTORY "${VARNO_WEB_DIR}")
# The lint's two halves are independent: two tests, which ctest runs side by side.
add_test(NAME web_lint COMMAND "${VARNO_NPM}" run --silent lint:code WORKING_DIRECTORY "${VARNO_WEB_DIR}")
add_test(NAME web_types COMMAND "${VARNO_NPM}" run --silent lint:types WORKING_DIRECTORY "${VARNO_WEB_DIR}")
# fonts.py on a font it rewrites (Debian's python3-fonttools).
add_test(NAME web_fonts COMMAND /usr/bin/python3 "${VARNO_WEB_DIR}/tools/fonts_test.py")
set_tests_properties(web_unit web_lint web_types web_fonts PROPERTIES TIMEOUT 300)
