target_link_libraries(bench_forward PRIVATE langmon_core)
target_compile_definitions(bench_forward PRIVATE BIN_DIR="$<TARGET_FILE_DIR:spool>")
add_dependencies(bench_forward spool printersim rasterdrv uidrv langmon statmon)
target_include_directories(bench_forward PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
