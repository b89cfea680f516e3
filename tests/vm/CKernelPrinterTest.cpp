/*
 * Replugs the printer only when an earlier case left it out, then sends its orders.
 */
#include "CKernelPrinterTest.h"

void CKernelPrinterTest::SetUp() {
    if (!m_gadget.IsPlugged()) {
        ASSERT_TRUE(m_gadget.Plug()) << "usblp did not serve the printer again";
    }
    ASSERT_TRUE(m_printer.TakeData());
    ASSERT_TRUE(m_printer.SetStatus(kReady));
    ASSERT_TRUE(m_printer.ClearRecord());
}
