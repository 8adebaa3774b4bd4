"""What sidtrack-schedule tells of TESTSAT2, from Python."""
import numpy as np

import sidtrack

sat = sidtrack.read_reference("doc/recent.dat")
print(sat.name, sat.crossing_system_time)

# As sidtrack-schedule --at 2026-12-23T08:00Z: the table, its seconds left
# and the inclination, to the last bit.
now = sidtrack.facts(sat, np.datetime64("2026-12-23T08:00:00"))
print(now["table"], now["seconds_left"], now["inclination"])

# The tables that begin in an hour, with the one in force at its start;
# pandas.DataFrame(rows) makes a table of them.
rows = sidtrack.schedule(sat, np.datetime64("2026-12-23T07:00"), np.datetime64("2026-12-23T08:00"))
for table, start, inclination in zip(rows["table"], rows["start_gmt"], rows["inclination"]):
    print(table, start, inclination)
