# cmake -P build_ui.cmake -DSOURCE_DIR=<repo> -DOUT_DIR=<dir> -DNPM=<npm> -DNPX=<npx> -DVERSION=<x.y.z>
# npm ci only when the installed tree is missing or older than the lock file.
set(installed "${SOURCE_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${SOURCE_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  file(TIMESTAMP "${SOURCE_DIR}/package-lock.json" lock_time "%s")
  if(EXISTS "${installed}")
    file(TIMESTAMP "${installed}" inst_time "%s")
  else()
    set(inst_time 0)
  endif()
  # IS_NEWER_THAN is also true for equal times; only reinstall when really older.
  if(lock_time GREATER inst_time)
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "npm ci failed")
    endif()
  endif()
endif()
file(REMOVE_RECURSE "${OUT_DIR}")
set(ENV{QUORVEL_UI_OUT_DIR} "${OUT_DIR}")
# The interface shows the project version (About).
set(ENV{QUORVEL_APP_VERSION} "${VERSION}")
execute_process(COMMAND "${NPX}" vite build --config ui/vite.config.ts --logLevel warn
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "interface build failed")
endif()
file(TOUCH "${OUT_DIR}/.stamp")
