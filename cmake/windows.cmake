# The Windows build, cross-compiled with cmake/mingw-w64-x86_64.cmake: static Allegro, DUMB
# and libsndfile with its codecs from the prefix that scripts/build-windows.sh fills, programs
# linked with no DLL but Windows' own, GoogleTest built from Debian's source package, the
# tests run under Wine, and the installer's script.

set(TARVO_WINDOWS_DEPS "${PROJECT_BINARY_DIR}/../windows-deps/prefix" CACHE PATH
    "Where the Windows builds of Allegro, DUMB and libsndfile are installed")

# Finds one library of the Windows prefix, never one of the build machine.
function(tarvo_find_windows_library var name)
  find_library(${var} ${name} PATHS ${TARVO_WINDOWS_DEPS}/lib REQUIRED
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endfunction()

if(NOT EXISTS ${TARVO_WINDOWS_DEPS}/include/allegro.h)
  message(FATAL_ERROR "No Windows Allegro in ${TARVO_WINDOWS_DEPS}: run scripts/build-windows.sh")
endif()
tarvo_find_windows_library(ALLEGRO_LIBRARY alleg)
tarvo_find_windows_library(DUMB_LIBRARY dumb)
tarvo_find_windows_library(ALDUMB_LIBRARY aldmb)

# Static Allegro, and the Windows libraries its DirectX, GDI and sound drivers call.
target_include_directories(tarvo_allegro SYSTEM INTERFACE ${TARVO_WINDOWS_DEPS}/include)
target_compile_definitions(tarvo_allegro INTERFACE ALLEGRO_STATICLINK)
target_link_libraries(tarvo_allegro INTERFACE ${ALLEGRO_LIBRARY}
    dinput ddraw dxguid dsound winmm ole32 comdlg32 gdi32 user32 kernel32)

# libsndfile with FLAC, Ogg Vorbis, Opus and MPEG, for every program that reads sound files
# of any format: the libraries in the order the linker needs them. FLAC and Opus are built
# with stack protection, whose checks live in GCC's libssp; mpg123 calls on shlwapi.
add_library(tarvo_sndfile INTERFACE)
set(sndfile_libraries)
foreach(name sndfile FLAC vorbisenc vorbis opus ogg mp3lame mpg123)
  tarvo_find_windows_library(TARVO_${name}_LIBRARY ${name})
  list(APPEND sndfile_libraries ${TARVO_${name}_LIBRARY})
endforeach()
target_include_directories(tarvo_sndfile SYSTEM INTERFACE ${TARVO_WINDOWS_DEPS}/include)
target_link_libraries(tarvo_sndfile INTERFACE ${sndfile_libraries} ssp shlwapi)

# Every program carries its C and C++ run-time libraries inside, so it needs only Windows' DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# GoogleTest for the unit tests, built for Windows from the source Debian ships.
set(TARVO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARVO_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The tests run under Wine, through a wrapper with a Wine prefix of their own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/windows/wine-run.sh
    ${PROJECT_BINARY_DIR}/wineprefix)

enable_language(RC)

# Makes target a Windows GUI program: the window icon (ALLEGRO_ICON, the name Allegro's
# window class loads) made from the XPM icon, the manifest (per-monitor DPI aware), the
# version resource, and no console.
function(tarvo_windows_program target)
  set(ico ${PROJECT_BINARY_DIR}/windows/tarvo_icon.ico)
  set(rc ${PROJECT_BINARY_DIR}/windows/tarvo-commentary-editor.rc)
  add_custom_command(OUTPUT ${ico}
      COMMAND convert ${PROJECT_SOURCE_DIR}/data/tarvo_icon.xpm
              -define icon:auto-resize=32,16 ${ico}
      DEPENDS ${PROJECT_SOURCE_DIR}/data/tarvo_icon.xpm
      COMMENT "Making the window icon")
  add_custom_target(${target}_icon DEPENDS ${ico})
  configure_file(${PROJECT_SOURCE_DIR}/windows/tarvo-commentary-editor.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
      "${ico};${PROJECT_SOURCE_DIR}/windows/tarvo-commentary-editor.manifest")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} ${target}_icon)
  target_link_options(${target} PRIVATE -mwindows)
endfunction()

# The installer's script, with the version and the editor's icon (made by the build);
# scripts/build-windows.sh runs makensis on it.
set(TARVO_INSTALLER_ICON ${PROJECT_BINARY_DIR}/windows/tarvo_icon.ico)
configure_file(${PROJECT_SOURCE_DIR}/windows/installer.nsi.in
               ${PROJECT_BINARY_DIR}/windows/installer.nsi @ONLY)

# Both programs need no DLL beyond Windows' own: objdump lists what each imports.
function(tarvo_windows_system_dll_test)
  add_test(NAME windows.system_dlls
           COMMAND ${PROJECT_SOURCE_DIR}/windows/system-dlls.sh
                   $<TARGET_FILE:tarvo-commentary-editor> $<TARGET_FILE:tarvo-commentary>)
  set_tests_properties(windows.system_dlls PROPERTIES LABELS windows)
endfunction()
