# The network scripts run beside the test servers, whose ports they read
# from the environment (see tools/netfixture/net_fixture_run.cpp).
set(script_fixture $<TARGET_FILE:net_fixture_run>)
