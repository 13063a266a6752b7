/*
 * Puts the device manager on a fake library, so a test can script what the library does and record
 * what the manager sends. SetUp loads the library before it looks up the script, and attaches the
 * recorders after that. TearDown detaches them before it unloads the library.
 */
#include "updater/device/tests/DeviceTestSupport.h"

#include "usblib/exports/Bstr.h"

namespace updater_test {

TestBstr::TestBstr(std::u16string_view text) : text_(pendrel::BstrAlloc(text)) {}

TestBstr::~TestBstr() {
    pendrel::BstrFree(text_);
}

void FakeLibraryFixture::SetUp() {
    ADeviceManager::Load(FAKE_PENDREL);
    // RTLD_NOLOAD finds just a copy that is already loaded, so the script belongs to the library
    // the manager uses; dlclose gives back only this extra reference.
    void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
        dlsym(handle, "FakePendrelScriptOf"));
    dlclose(handle);
    ASSERT_NE(scriptOf, nullptr);
    script_ = scriptOf();
    script_->reset();
    boxes = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    updater::MessagePresenter::Install(boxes);
    ADeviceManager::SetMainWindow(&recorder);
    ADeviceManager::SetReplugPrompt(&prompt);
}

void FakeLibraryFixture::TearDown() {
    ADeviceManager::SetMainWindow(nullptr);
    ADeviceManager::SetReplugPrompt(nullptr);
    ADeviceManager::Unload();
    updater::MessagePresenter::Install(nullptr);
}

std::u16string FakeLibraryFixture::description(std::u16string_view name,
                                               std::u16string_view product,
                                               std::u16string_view version) {
    // The length field counts bytes: "Talvo 60" has 8 UTF-16 units and gives 16.
    return std::u16string(name) + u",\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X},0x0409," +
           platform::utf8ToUtf16(std::to_string(product.size() * 2)) + u"," +
           std::u16string(product) + u"," + std::u16string(version) + u";";
}

}  // namespace updater_test
