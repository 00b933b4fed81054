# Writes the menu entry at install time: its Exec line names the launcher by
# its absolute path, and the prefix is known only now (cmake --install --prefix).
# Set before this runs: VIGILO_DESKTOP_TEMPLATE, VIGILO_LAUNCHER_DIR and
# VIGILO_APPLICATIONS_DIR (as given to install()).
foreach(dir VIGILO_LAUNCHER_DIR VIGILO_APPLICATIONS_DIR)
    if(NOT IS_ABSOLUTE "${${dir}}")
        set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
endforeach()

# Exec takes a quoted argument: escape what quoting reserves, then what the
# desktop entry's own string escapes, and double the field-code sign.
set(exec "${VIGILO_LAUNCHER_DIR}/vigilo-launch")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(VIGILO_LAUNCH_EXEC "\"${exec}\"")

# Written straight into its place: nothing is shared with other installs
# (a package being made, say) that may run at the same time.
set(entry "$ENV{DESTDIR}${VIGILO_APPLICATIONS_DIR}/vigilo.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VIGILO_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
