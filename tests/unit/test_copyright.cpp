// What the About dialog reads from the package's copyright file: the
// copyright, and the licence with its text.
#include <gtest/gtest.h>

#include "app/copyright.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

// Reads the real file from the source tree, so a change to the wording there needs the same change
// here. The first check on the text is a prefix test: rfind with position 0 can match only at the
// start. The later ones search anywhere, and their leading or inner blank lines check how the
// paragraphs are parted.
TEST(Copyright, ThePackagesOwnFile) {
  auto c = app::readCopyright(readFile(TARSEL_TEST_SOURCE_DIR "/packaging/copyright"));
  EXPECT_EQ(c.copyright, "2026 Tarsel");
  EXPECT_EQ(c.licenceName, "LicenseRef-proprietary");
  // The licence first, one paragraph, reflowed; then the comment on the
  // JSON library, then that library's licence under its name.
  EXPECT_EQ(
      c.licenceText.rfind("All rights reserved. This software is made available only under the terms of "
                          "the licence agreement with Tarsel; it may not be copied, modified or "
                          "redistributed except as that agreement allows.\n\nThe executables contain code "
                          "from the header-only JSON for Modern C++ library",
                          0),
      0U)
      << c.licenceText;
  EXPECT_NE(
      c.licenceText.find("\n\nThe Expat licence:\n\nPermission is hereby granted, free of charge, to any "
                         "person obtaining a copy of this software"),
      std::string::npos)
      << c.licenceText;
  // The " ." lines part the licence's paragraphs.
  EXPECT_NE(
      c.licenceText.find("this permission notice shall be included in all copies or substantial portions "
                         "of the Software.\n\nTHE SOFTWARE IS PROVIDED"),
      std::string::npos)
      << c.licenceText;
}

// Covers layouts that the package's own file does not have, including input that yields nothing.
TEST(Copyright, OtherShapesOfTheFile) {
  struct Case {
    const char* name;
    std::string text;
    std::string copyright, licenceName, licenceText;
  };
  const Case cases[] = {
      {"LicenceTextInAParagraphOfItsOwn",
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
       "Files: debian/*\nCopyright: 2020 Packager\nLicense: GPL-2+\n\n"
       "Files: *\nCopyright: 2019 Alice\n 2021 Bob\nLicense: MIT\n\n"
       "License: MIT\n Permission is granted.\n .\n No warranty.\n",
       "2019 Alice\n2021 Bob", "MIT", "Permission is granted.\n\nNo warranty."},
      {"CarriageReturnsAndNoTrailingLineFeed",
       "Format: x\r\n\r\nFiles: *\r\nCopyright: 2026 Tarsel\r\nLicense: Custom\r\n Line one\r\n line two",
       "2026 Tarsel", "Custom", "Line one line two"},
      {"NoLicenceText", "Format: x\n\nFiles: *\nCopyright: 2026 Tarsel\nLicense: LicenseRef-proprietary\n",
       "2026 Tarsel", "LicenseRef-proprietary", ""},
      {"NotMachineReadable", "This package is copyright 2026 Tarsel.\n\nAll rights reserved.\n", "", "", ""},
      {"Empty", "", "", "", ""},
  };
  // Input without the expected fields must give empty strings, not an exception, which would end
  // the loop before the remaining rows.
  for (const auto& c : cases) {
    auto got = app::readCopyright(c.text);
    EXPECT_EQ(got.copyright, c.copyright) << c.name;
    EXPECT_EQ(got.licenceName, c.licenceName) << c.name;
    EXPECT_EQ(got.licenceText, c.licenceText) << c.name;
  }
}

}  // namespace
}  // namespace tarsel::test
