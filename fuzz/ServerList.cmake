# The server list's value functions, compiled from the application's folder on their own: the
# rest of the application library (window, icon resources) is of no use to the fuzz target.
vesperon_add_fuzzer(fuzz_server_list FuzzServerList.cpp vesperon_platform)
target_sources(fuzz_server_list PRIVATE ${VESPERON_ROOT}/app/ServerList.cpp)
target_include_directories(fuzz_server_list PRIVATE ${VESPERON_ROOT}/app)
