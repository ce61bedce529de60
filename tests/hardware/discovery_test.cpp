// What `hsctool devices` finds, on a /dev and a /sys laid out as Linux lays
// them out: a USB serial adapter's tty whose device link leads into the USB
// device's folder (where idVendor and idProduct are), a CDC-ACM port, a
// parallel port this user may not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/hardware/discovery.h"
#include "tests/common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

TEST(Discovery, SerialAndParallelPortsWithTheirUsbIds) {
  ScratchDir scratch;
  const fs::path dev = fs::path(scratch.Path()) / "dev", sys = fs::path(scratch.Path()) / "sys";
  for (const char* name : {"ttyUSB0", "ttyACM0", "parport0", "tty1", "ttyS0"}) Put(dev / name, "");
  fs::permissions(dev / "parport0", fs::perms::none);
  const fs::path usb = sys / "devices/pci0000:00/usb1/1-2";
  Put(usb / "idVendor", "1a86");
  Put(usb / "idProduct", "7523");
  Put(usb / "product", "USB Serial");
  fs::create_directories(usb / "1-2:1.0/ttyUSB0");
  fs::create_directories(sys / "class/tty/ttyUSB0");
  fs::create_directory_symlink(usb / "1-2:1.0", sys / "class/tty/ttyUSB0/device");

  const platform::hardware::Found found = platform::hardware::FindDevices(dev, sys);
  ASSERT_EQ(found.serial.size(), 2u);
  EXPECT_EQ(found.serial[0].path, (dev / "ttyACM0").string());
  EXPECT_EQ(found.serial[0].usb, "");
  EXPECT_EQ(found.serial[0].devices.front(), "retrowave:" + (dev / "ttyACM0").string());
  EXPECT_EQ(found.serial[1].usb, "1a86:7523 USB Serial");
  EXPECT_TRUE(found.serial[1].usable);
  const std::string usb0 = (dev / "ttyUSB0").string();
  EXPECT_EQ(found.serial[1].devices, (std::vector<std::string>{"opl2board:" + usb0, "nukeykt:" + usb0}));
  ASSERT_EQ(found.parallel.size(), 1u);
  EXPECT_EQ(found.parallel[0].usable, geteuid() == 0);  // root opens it all the same
  EXPECT_EQ(found.parallel[0].devices.back(), "opl3lpt:" + (dev / "parport0").string());
}

}  // namespace
