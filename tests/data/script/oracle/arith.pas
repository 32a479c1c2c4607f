program arith;
var
  a, b, i, s: Integer;
  x, y: Double;
begin
  a := 17; b := 5;
  PrintLn(a + b);
  PrintLn(a - b * 2);
  PrintLn(a div b);
  PrintLn(a mod b);
  a := -17;
  PrintLn(a div b);
  PrintLn(a mod b);
  b := -5;
  PrintLn(a div b);
  PrintLn(a mod b);
  x := 7;
  y := 2;
  PrintLn(x / y);
  PrintLn(x * y + 0.25);
  PrintLn(x - y * 3.5);
  PrintLn(a / 4);
  PrintLn(a < b);
  PrintLn(a >= b);
  PrintLn(x = 7);
  s := 0;
  for i := 1 to 1000 do
    s := s + i * i;
  PrintLn(s);
  a := 255;
  PrintLn(a and 15);
  PrintLn(a or 256);
  PrintLn(a xor 85);
  a := 1024;
  PrintLn(a shr 3);
  PrintLn(a shl 4);
end.
