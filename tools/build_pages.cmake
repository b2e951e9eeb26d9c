# Runs the pages' production build (npm run build in web/) for the native build. Nothing is
# downloaded here: the packages come from scripts/setup (npm ci).
#
# cmake -DWEB_DIR=<web> -DNPM=<npm> -DSTAMP=<file> -P build_pages.cmake

if(NOT EXISTS "${WEB_DIR}/node_modules")
  message(FATAL_ERROR "${WEB_DIR}/node_modules is missing: run scripts/setup (it runs npm ci) "
    "before building, or configure with -DSCORVEL_BUILD_WEB=OFF to embed the existing web/dist")
endif()

set(ENV{npm_config_update_notifier} "false")
set(ENV{npm_config_offline} "true")
set(ENV{npm_config_fund} "false")
set(ENV{npm_config_audit} "false")
execute_process(
  COMMAND "${NPM}" run --silent build
  WORKING_DIRECTORY "${WEB_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm run build in ${WEB_DIR} failed (${result})")
endif()
file(TOUCH "${STAMP}")
