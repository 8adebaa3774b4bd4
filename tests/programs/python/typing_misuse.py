# Uses of the module that its stubs must refuse: mypy reports an error on
# every line marked "error" and on no other.
import numpy as np
import numpy.typing as npt

import sidtrack

sat = sidtrack.read_reference("doc/sat.dat")
degrees: npt.NDArray[np.float32] = sidtrack.inclination(sat, [0, 1])
one: np.float32 = sidtrack.inclination(sat, 0)
wrong_kind: npt.NDArray[np.int32] = sidtrack.inclination(sat, [0, 1])  # error
scalar_as_array: npt.NDArray[np.float32] = sidtrack.inclination(sat, 5)  # error
sidtrack.inclination("TESTSAT1", [0])  # error
sidtrack.read_reference(5)  # error
sidtrack.write_reference("copy.dat", "TESTSAT1")  # error
name: int = sat.name  # error
sat.name = "OTHER"  # error
sidtrack.Satellite(3, 15, 93, 14, 7, 30, 1, 2.5)  # error
columns: dict[str, npt.NDArray[np.generic]] = sidtrack.schedule([sat], 0, 1795)
sidtrack.schedule(sat, 0.5, 1795)  # error
table_numbers: npt.NDArray[np.int32] = sidtrack.tables([0, 1])
table_numbers_wide: npt.NDArray[np.int64] = sidtrack.tables([0, 1])  # error
one_table: np.int32 = sidtrack.tables(0)
records: npt.NDArray[np.void] = sidtrack.facts(sat, [0])
record_as_float: npt.NDArray[np.float32] = sidtrack.facts(sat, [0])  # error
seconds: npt.NDArray[np.int64] = sidtrack.system_from_unix([694224000])
dates: npt.NDArray[np.datetime64] = sidtrack.datetime64_from_system([0])
dates_as_seconds: npt.NDArray[np.int64] = sidtrack.datetime64_from_system([0])  # error
sidtrack.system_from_datetime64([0])  # error
