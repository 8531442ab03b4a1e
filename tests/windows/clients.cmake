# The Win32 programs that the Wine tests (tests/windows/run-wine-tests) and the benchmark
# (bench/windows-typing.sh) run beside the helper.
add_executable(korvane_win_client tests/windows/win_client.cpp)
target_link_libraries(korvane_win_client PRIVATE korvane_warnings user32 ws2_32)
add_executable(korvane_bare_sendinput bench/bare_sendinput.cpp)
target_link_libraries(korvane_bare_sendinput PRIVATE korvane_warnings user32)
