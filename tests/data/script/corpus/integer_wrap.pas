{ 32-bit Integer arithmetic wraps around in two's complement }
var a, b, c;
begin
  a := 2147483647;
  b := 1;
  c := a + b;
  PrintLn(c);
  a := -2147483647;
  a := a - 1;
  c := a - b;
  PrintLn(c);
  a := 65536;
  PrintLn(a * a);
  a := 100000;
  b := 100000;
  PrintLn(a * b);
  a := 2147483647;
  a := a + 1;
  PrintLn(a);
  a := -2147483647;
  a := a - 2;
  PrintLn(a);
  a := 2147483647;
  Inc(a);
  PrintLn(a);
  Dec(a, 1);
  PrintLn(a);
end.
