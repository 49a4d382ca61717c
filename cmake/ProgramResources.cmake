# dm_program_resources(target): compiles Drifmar's resources (menus, dialogs, strings, shortcut
# tables, the button images drawn at build time) into `target` — the program, and the target
# tests that need them.
function(dm_program_resources target)
  target_sources(${target} PRIVATE ${DM_DRIFMAR_RC})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  add_dependencies(${target} dm_button_bitmap)
  set_source_files_properties(${DM_DRIFMAR_RC} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${DM_BUTTON_BITMAP})
endfunction()
