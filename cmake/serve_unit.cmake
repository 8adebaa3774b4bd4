# Run by cmake --install (and by cpack): sidtrack-serve's systemd unit made
# for the prefix installed to, which --prefix or the package chooses then,
# not at configure time, and the folder of the references it serves, which
# the serve component owns. The folder is GNUInstallDirs' sysconfdir:
# /etc for the prefixes / and /usr, /etc/opt/NAME for /opt/NAME, else the
# prefix's etc (/usr/local/etc).
# Set before including: SIDTRACK_UNIT_TEMPLATE, SIDTRACK_BINDIR and
# SIDTRACK_SYSCONFDIR (relative to the prefix, or absolute).
set(sidtrack_prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" sidtrack_prefix "${sidtrack_prefix}")

function(sidtrack_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(full "${dir}")
  elseif(sidtrack_prefix STREQUAL "/" OR (sidtrack_prefix STREQUAL "/usr" AND dir MATCHES "^(etc|var)(/|$)"))
    set(full "/${dir}")
  elseif(sidtrack_prefix MATCHES "^/opt/" AND dir MATCHES "^(etc|var)(/|$)")
    string(REGEX REPLACE "^(etc|var)" "/\\1${sidtrack_prefix}" full "${dir}")
  else()
    set(full "${sidtrack_prefix}/${dir}")
  endif()
  set(${out} "${full}" PARENT_SCOPE)
endfunction()

sidtrack_full_dir(sidtrack_bindir "${SIDTRACK_BINDIR}")
sidtrack_full_dir(sidtrack_sysconfdir "${SIDTRACK_SYSCONFDIR}")
set(SIDTRACK_SERVE_PROGRAM "${sidtrack_bindir}/sidtrack-serve")
set(SIDTRACK_REFERENCE_DIR "${sidtrack_sysconfdir}/sidtrack")
if(sidtrack_prefix STREQUAL "/")
  set(sidtrack_unit_dir "/lib/systemd/system")
else()
  set(sidtrack_unit_dir "${sidtrack_prefix}/lib/systemd/system")
endif()

# systemd takes no space in these paths as written, nor a % (a specifier).
foreach(sidtrack_path IN ITEMS "${SIDTRACK_SERVE_PROGRAM}" "${SIDTRACK_REFERENCE_DIR}")
  if(sidtrack_path MATCHES "[ \t\n%\\\\\"']")
    message(FATAL_ERROR "sidtrack-serve's unit cannot name ${sidtrack_path}: install to a prefix "
                        "without spaces, quotes, backslashes or %")
  endif()
endforeach()

set(sidtrack_unit "$ENV{DESTDIR}${sidtrack_unit_dir}/sidtrack-serve.service")
message(STATUS "Installing: ${sidtrack_unit}")
configure_file("${SIDTRACK_UNIT_TEMPLATE}" "${sidtrack_unit}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "Installing: $ENV{DESTDIR}${SIDTRACK_REFERENCE_DIR}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${SIDTRACK_REFERENCE_DIR}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${sidtrack_unit_dir}/sidtrack-serve.service")
