// A scratch fault for tst_checklayers: core calling the monitor logic through a declaration written
// by hand, so that no include shows it. Only compiled; the test adds it to a copy of the core
// library, where the link check has to find it.

void UpdateData(short idx, bool updateList);

void coreCallsLogic()
{
    UpdateData(0, false);
}
