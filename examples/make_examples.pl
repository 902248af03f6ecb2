#!/usr/bin/perl
# Writes the bundled example into a folder (default: this script's folder):
#   template.prc  a small Palm application template: a resource database whose
#                 name and 'tAIN' (application icon name) resource hold the
#                 20-byte application-name placeholder;
#   demo.bdb      three 3072-byte records of sample data.
use strict;
use warnings;
use File::Basename qw(dirname);

my $dir = shift // dirname(__FILE__);
my $placeholder = "qQarn" . (" " x 14) . ".";

my @resources = (
    ["code", 0, pack("N2", 36, 0)],                       # code 0: globals sizes
    ["code", 1, pack("n4", 0x4e56, 0, 0x4e5e, 0x4e75)],   # code 1: link, unlk, rts
    ["tAIN", 1000, "$placeholder\0"],                     # application icon name
    ["tver", 1, "1.0\0"],                                 # version string
);
# Header: name, attributes (resource database), version, three dates,
# modification number, app info, sort info, type, creator, seed, next list, count.
my $prc = pack("a32 n n N N N N N N a4 a4 N N n", $placeholder, 0x0001, 1,
               3000000000, 3000000000, 0, 0, 0, 0, "appl", "QARN", 0, 0, scalar @resources);
my $offset = 78 + 10 * @resources + 2;
my $data = "";
for my $r (@resources) {
    $prc .= pack("a4 n N", $r->[0], $r->[1], $offset);
    $offset += length $r->[2];
    $data .= $r->[2];
}
$prc .= "\0\0" . $data;

my $bdb = "";
for my $i (0 .. 2) {
    my $text = sprintf("record %d of the Corvane example", $i);
    $bdb .= $text . join("", map { chr(($_ * 7 + $i * 13) % 256) } length($text) .. 3071);
}

for (["template.prc", $prc], ["demo.bdb", $bdb]) {
    my ($name, $bytes) = @$_;
    open my $f, ">:raw", "$dir/$name" or die "$dir/$name: $!\n";
    print $f $bytes or die "$dir/$name: $!\n";
    close $f or die "$dir/$name: $!\n";
}
