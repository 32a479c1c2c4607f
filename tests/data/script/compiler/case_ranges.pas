var x, s, r;
begin
  case x of
    5..9, 2: r := 1;
    3: r := 2;
  else
    r := 0;
  end;
  case s of
    'a': r := 1;
    'b'..'d': r := 2;
  end;
end.
